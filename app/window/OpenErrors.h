#pragma once
// What a window says when a document or an instrument cannot be opened: the cause, in the user's
// language. "File not found." is kept for a file that is not there, and the instrument's
// "Instrument DLL not found." for a library that does not load; every other cause is named.

#include <QString>

#include <string>

// Why a document's bytes could not be read: readWholeFile's errno.
QString documentReadError(const std::string& path, int error);
// The document was read but is empty, or is no document this program wrote.
QString documentEmptyError(const std::string& path);
QString documentMalformedError(const std::string& path);
// An instrument `name` that openInstrument refused with `status`.
QString instrumentOpenError(int status, const std::string& name);
