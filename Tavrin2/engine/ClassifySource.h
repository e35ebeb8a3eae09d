#pragma once

#include <string>

// Kinds of source the player recognises; only kCard and kBackup play.
enum SourceKind {
    kSourceNone = 0,
    kSourceFile = 1,
    kSourceAvi = 2,
    kSourceUdp = 3,
    kSourceHttp = 4,
    kSourceStream = 5,
    kSourceMcast = 6,
    kSourceRmtp = 7,
    kSourceMjpgStream = 8,
    kSourceMjpg = 9,
    kSourceRec = 10,
    kSourceCard = 11,
    kSourceBackup = 12,
};

struct SourceSpec {
    int kind = kSourceNone;
    std::string host;
    int port = 0;
    std::string path = "/vdata.v";
    int channel = -1;
    int drive = -1;  // kSourceCard: the drive number (any number of digits)
};

// Classifies a source string (trimmed by the caller); comparisons are
// case-sensitive.
SourceSpec ClassifySource(const std::string& source);
// The string with surrounding white space removed.
std::string TrimSource(const std::string& source);
