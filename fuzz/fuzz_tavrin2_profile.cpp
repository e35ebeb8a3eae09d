// Profile files: parse any bytes, look keys up, write one back and read it.
#include "ProfileFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CProfileFile file = CProfileFile::Parse(data, size);
    (void)file.Find(u"Config", u"Language File");
    (void)file.Find(u"Language String", u"After change language settings please restart program");
    // A name taken from the input itself, so that matches happen.
    std::u16string probe = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size < 24 ? size : 24));
    (void)file.Find(probe, probe);

    if (!file.Set(u"Config", u"UIMode", u"2"))
        std::abort();
    std::vector<uint8_t> bytes = file.Serialize();
    CProfileFile again = CProfileFile::Parse(bytes.data(), bytes.size());
    if (again.Find(u"config", u"uimode") != u"2")
        std::abort();
    return 0;
}
