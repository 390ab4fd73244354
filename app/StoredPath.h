#pragma once
// A file name is any bytes but NUL, and must come back byte for byte from wherever it is kept:
// a line of a recovery .source file, a value of the profile (whose text is UTF-8). A name that
// could break its line, is not UTF-8, or could be taken for an encoded one is stored as '%' and
// its bytes, the unsafe ones in %XX form; every other name (an absolute UTF-8 path above all) is
// stored as it is, as earlier versions stored them all.

#include <string>

std::string storablePath(const std::string& path);
std::string pathOfStored(const std::string& stored);
