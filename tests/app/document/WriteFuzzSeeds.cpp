// Writes the tests' sample documents, one file each, into the folder named by the argument: the
// corpus the reader's fuzz target starts from.

#include "tests/app/document/TestDocuments.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    for (const auto& [name, bytes] : documenttest::sampleDocuments()) {
        std::ofstream out(std::string(argv[1]) + "/" + name + ".tavdoc", std::ios::binary);
        out << bytes;
        if (!out) return 1;
    }
    return 0;
}
