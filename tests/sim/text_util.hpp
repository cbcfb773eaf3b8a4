// text_util.hpp - reading a whole stream or file into a string, for the
// simulator's tests.
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace simtest {

// Everything left in `f`, which stays open (a popen stream is closed with
// pclose, a file with fclose).
inline std::string readStream(FILE* f)
{
    std::string out;
    for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
    return out;
}

// The whole file at `path`; empty when it cannot be read.
inline std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace simtest
