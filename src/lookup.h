// Tarnolex: the names of files as the program finds them: a path looked up
// regardless of letter case, and whether a name stands for an open file.
#ifndef TARNOLEX_LOOKUP_H
#define TARNOLEX_LOOKUP_H

#include <string>

namespace tarnolex {

// The name to open for `path`: itself when it exists, else the entry of its
// directory that matches its file name regardless of letter case (the first
// in byte order), else `path` unchanged. "" when reading the directory failed
// (errno tells why): the file may be among the entries not read.
std::string findname(const std::string& path);
// Opens the file that findname() names for `path` with open(2)'s flags; -1
// with errno when the directory could not be read or the open failed.
int openfound(const std::string& path, int flags);
// Whether a file can be opened for reading (looked up regardless of case):
// 1 or 0; -1 when its directory could not be read (errno tells why).
int canopen(const std::string& path);
// Whether a path (looked up regardless of case) names the file open on `fd`;
// also true when that cannot be known (the name cannot be looked up or
// examined, for another reason than not being there).
bool samefile(const std::string& path, int fd);
// Splits a path into its directory part (with the separator) and its file name.
void splitpath(const std::string& path, std::string& dir, std::string& file);

}  // namespace tarnolex

#endif
