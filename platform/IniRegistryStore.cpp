// The registry stand-in over INI files, written through QSettings.

#include "RegistryStore.h"

#include <QSettings>
#include <QStandardPaths>
#include <QString>

#include <cstdlib>

namespace platform {
namespace {

QString toQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

class IniRegistryStore final : public RegistryStore {
public:
    explicit IniRegistryStore(const std::string& filePath)
        : settings_(QString::fromStdString(filePath), QSettings::IniFormat) {}

    std::vector<std::string> subkeys(std::string_view key) const override {
        settings_.sync();
        settings_.beginGroup(toQt(key));
        const QStringList groups = settings_.childGroups();
        settings_.endGroup();
        std::vector<std::string> names;
        names.reserve(static_cast<std::size_t>(groups.size()));
        for (const QString& group : groups) names.push_back(group.toStdString());
        return names;
    }

    std::optional<std::string> readText(std::string_view key, std::string_view valueName) const override {
        const QString path = key.empty() ? toQt(valueName) : toQt(key) + '/' + toQt(valueName);
        const QVariant value = settings_.value(path);
        if (!value.isValid()) return std::nullopt;
        return value.toString().toStdString();
    }

    bool writeText(std::string_view key, std::string_view valueName, std::string_view text) override {
        const QString path = key.empty() ? toQt(valueName) : toQt(key) + '/' + toQt(valueName);
        settings_.setValue(path, toQt(text));
        return syncAndCheck();
    }

    bool removeKey(std::string_view key) override {
        settings_.remove(toQt(key));
        return syncAndCheck();
    }

private:
    bool syncAndCheck() {
        settings_.sync();
        return settings_.status() == QSettings::NoError;
    }

    mutable QSettings settings_;
};

std::string firstSystemConfigDirectory() {
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    if (dirs != nullptr && *dirs != '\0') {
        std::string all(dirs);
        std::string first = all.substr(0, all.find(':'));
        if (!first.empty()) return first;
    }
    return "/etc/xdg";
}

}  // namespace

std::string instrumentCatalogueStorePath() { return firstSystemConfigDirectory() + "/Belcano/Instruments.conf"; }

std::unique_ptr<RegistryStore> openInstrumentCatalogueStore() {
    return openIniRegistryStore(instrumentCatalogueStorePath());
}

std::unique_ptr<RegistryStore> openUserProfileStore(std::string_view organisation, std::string_view application) {
    // Follows $XDG_CONFIG_HOME, with ~/.config when it is unset.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString file = base + '/' + toQt(organisation) + '/' + toQt(application) + ".conf";
    return openIniRegistryStore(file.toStdString());
}

std::unique_ptr<RegistryStore> openIniRegistryStore(const std::string& filePath) {
    return std::make_unique<IniRegistryStore>(filePath);
}

}  // namespace platform
