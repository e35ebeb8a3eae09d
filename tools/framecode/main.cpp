// quorbin_framecode: prints, as JSON, the frame codes of the pictures in a
// picture or video file, an X window or the screen.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FrameSource.h"

namespace {

const char kUsage[] =
    "usage: quorbin_framecode FILE [--rect X,Y,W,H]\n"
    "       quorbin_framecode --window ID [--rect X,Y,W,H]\n"
    "       quorbin_framecode --root [--rect X,Y,W,H]\n"
    "FILE: PNG, PPM, BMP or JPEG; an H.264 or H.265 stream, an AVI or a record file.\n"
    "The rectangle is of the picture, of the window or of the screen.\n"
    "Exit status: 0 every picture read, 1 some unreadable, 2 an error.\n";

std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there
        // and be taken for a control byte.
        if (static_cast<unsigned char>(c) < 0x20) {
            // Six characters of escape and the terminator take 7 of the 8 bytes.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// One picture's entry; false when nothing could be read in it.
bool PrintPicture(int index, const framecode::GrayPicture& picture, framecode::Rect rect, bool first)
{
    const std::vector<framecode::FoundCode> found = framecode::FindCodes(picture.View(), rect);
    std::printf("%s\n  {\"index\":%d,\"codes\":[", first ? "" : ",", index);
    for (size_t i = 0; i < found.size(); ++i) {
        std::string code = framecode::ToJson(found[i].code);
        // Drops the closing brace of the code's JSON object so that the position joins the same
        // object; the format below puts the brace back.
        code.pop_back();
        std::printf("%s%s,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d}", i ? "," : "", code.c_str(),
                    found[i].where.x, found[i].where.y, found[i].where.width, found[i].where.height);
    }
    std::printf("]%s}", found.empty() ? ",\"unreadable\":true" : "");
    return !found.empty();
}

// X and Y may be negative. The rectangle can be partly overwritten on failure, so a caller must
// not use it then.
bool ParseRect(const char* text, framecode::Rect* rect)
{
    return std::sscanf(text, "%d,%d,%d,%d", &rect->x, &rect->y, &rect->width, &rect->height) == 4 &&
           rect->width > 0 && rect->height > 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string file, window;
    bool root = false;
    framecode::Rect rect;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option without its value fails this test and ends in the usage branch.
        if (arg == "--rect" && i + 1 < argc) {
            if (!ParseRect(argv[++i], &rect)) {
                std::fprintf(stderr, "quorbin_framecode: a rectangle is X,Y,W,H with W and H above 0\n");
                return 2;
            }
        } else if (arg == "--window" && i + 1 < argc) {
            window = argv[++i];
        } else if (arg == "--root") {
            root = true;
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!arg.empty() && arg[0] != '-' && file.empty()) {
            file = arg;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    // Exactly one source has to be named: none, or two such as a file and --root, is a usage
    // error.
    if (int(!file.empty()) + int(!window.empty()) + int(root) != 1) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string error;
    bool all = true;
    int index = 0;
    if (!file.empty()) {
        std::printf("{\"source\":%s,\"pictures\":[", JsonString(file).c_str());
        const bool ok = framecode::ForEachPicture(
            file,
            [&](const framecode::GrayPicture& picture) {
                // PrintPicture stands left of && so that later pictures are still printed after an
                // unreadable one.
                all = PrintPicture(index, picture, rect, index == 0) && all;
                ++index;
            },
            &error);
        // The JSON is closed before the result is looked at, so the output stays well formed when
        // decoding stops halfway.
        std::printf("\n]}\n");
        if (!ok) {
            std::fprintf(stderr, "quorbin_framecode: %s\n", error.c_str());
            return 2;
        }
        // A file that decodes without giving a picture counts as unreadable, not as success.
        return all && index > 0 ? 0 : 1;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "quorbin_framecode: cannot open the X display\n");
        return 2;
    }
    framecode::GrayPicture picture;
    bool ok = false;
    if (root) {
        ok = framecode::GrabRoot(display, rect, &picture, &error);
        // The grab is already cut to the rectangle, so applying it again would shift the search by
        // X and Y a second time.
        rect = {};
    } else {
        char* end = nullptr;
        // Base 0 takes decimal as well as 0x hexadecimal ids.
        const Window id = static_cast<Window>(std::strtoul(window.c_str(), &end, 0));
        ok = end != nullptr && *end == '\0' && framecode::GrabWindow(display, id, &picture, &error);
        // Text that is no number reaches no grab and leaves the message empty, so one is made
        // here.
        if (error.empty() && !ok)
            error = "no such window: " + window;
    }
    // The picture owns its pixels, so the connection can go before the codes are read.
    XCloseDisplay(display);
    if (!ok) {
        std::fprintf(stderr, "quorbin_framecode: %s\n", error.c_str());
        return 2;
    }
    std::printf("{\"source\":%s,\"pictures\":[", JsonString(root ? "root" : window).c_str());
    all = PrintPicture(0, picture, rect, true);
    std::printf("\n]}\n");
    return all ? 0 : 1;
}
