/*
 * Estimates the size of a float WAV file and compares it with what the target folder's file system
 * still offers, wording any shortfall as a message.
 */
#include "app/render/RenderSpace.h"

#include <sys/statvfs.h>

#include <filesystem>

namespace {

// Room for the RIFF, format and data chunk headers and any chunk a writer adds.
constexpr std::uint64_t kHeaderBytes = 4096;

std::string megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

}  // namespace

std::uint64_t floatWavBytes(std::int64_t frames, int channels) {
    // Widened to 64 bits before multiplying: 44100 stereo frames give 44100 * 2 * 4 + 4096 =
    // 356896 bytes.
    return static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(channels) * sizeof(float) + kHeaderBytes;
}

std::optional<std::string> diskSpaceFault(const std::string& out, std::uint64_t bytes) {
    std::string folder = std::filesystem::path(out).parent_path().string();
    // A bare file name has no parent path.
    if (folder.empty()) folder = ".";
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) != 0) return std::nullopt;
    // f_bavail counts units of f_frsize and leaves out blocks reserved for root.
    const std::uint64_t free = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
    if (bytes <= free) return std::nullopt;
    return "the render needs " + megabytes(bytes) + " and the disk of " + folder + " has " + megabytes(free) + " free";
}
