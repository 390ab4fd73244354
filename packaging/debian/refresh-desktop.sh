# Rebuilds the desktop's caches of document types, applications and icons from the installed
# files. The tools' own dpkg triggers do it too, later; done here, it holds when the script ends.
refresh_desktop() {
    if command -v update-mime-database >/dev/null 2>&1; then
        update-mime-database "@TARVESSA_PACKAGE_DATA_DIR@/mime"
    fi
    if command -v update-desktop-database >/dev/null 2>&1; then
        update-desktop-database -q "@TARVESSA_PACKAGE_DATA_DIR@/applications"
    fi
    if command -v gtk-update-icon-cache >/dev/null 2>&1 && [ -f "@TARVESSA_PACKAGE_DATA_DIR@/icons/hicolor/index.theme" ]; then
        gtk-update-icon-cache -q -t "@TARVESSA_PACKAGE_DATA_DIR@/icons/hicolor" || true
    fi
}
