// The languages the program knows, in the order of its language lists; row 0
// (English) is the fallback. The file of a row is Language/<stem>.ini beside
// the program.
#pragma once

constexpr int kLanguageCount = 40;

struct LanguageRow {
    int id;                   // row index + 1
    const char* name;         // short English name (nothing reads it)
    const char16_t* stem;     // file stem, null in the end row
    const char16_t* display;  // name shown in the language list
};

// kLanguageCount rows and an end row whose stem is null.
extern const LanguageRow kLanguageTable[kLanguageCount + 1];
