#pragma once
// What a session keeps of ours in the folder its manager gives us: one document per window and a
// small list naming them in window order. Plain files, so a session can be copied, renamed or
// kept under version control like any other folder. No windows here: the shell turns the list
// into windows and the windows into documents.

#include <string>
#include <vector>

class SessionFolder {
public:
    // The list of the windows, one document's file name a line, in window order.
    static constexpr const char* kListName = "windows.list";
    // A list larger than this is no list of ours.
    static constexpr std::size_t kListLimit = 64 * 1024;

    explicit SessionFolder(std::string path);
    const std::string& path() const { return path_; }

    // What the folder holds. `isNew` when it has no list yet (a new session, or a folder the
    // manager made for us); else `documents` are the windows' documents, as full paths, in order.
    // `error` is not empty when a list is there but cannot be read, or names a file that is not a
    // document of this folder.
    struct Contents {
        bool isNew = true;
        std::vector<std::string> documents;
        std::string error;
    };
    Contents read() const;

    // Writes each window's document (in window order) and then the list: the list never names a
    // document that is not whole on disk. Documents of windows closed since the last save go.
    // Returns the documents' paths, or the error naming the file that could not be written.
    struct Saved {
        std::vector<std::string> documents;
        std::string error;
    };
    Saved save(const std::vector<std::string>& documentBytes) const;

    // The document of the window at `index` (from 0).
    std::string documentPath(std::size_t index) const;

private:
    std::string path_;
};
