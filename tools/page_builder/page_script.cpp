/*
 * Turns two small line languages into the structures that build() lays out, one for page binaries
 * and one for link files. Both parsers clear their output, then give eachLine a callback that
 * receives one line's words at a time and appends to the result. Order therefore matters: a line
 * attaches to the page opened last before it, and a plain or object item to that page's last
 * layer. The first rejected line ends the parse with its number in the error, and what earlier
 * lines built stays in the output.
 */
#include "page_builder/page_script.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>

namespace pagebuild {

namespace {

std::vector<std::string> words(const std::string& line) {
    // Splitting on whitespace also drops the carriage return of a CRLF line and never yields an
    // empty word, so w[0][0] can be read once the list is known not to be empty.
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

bool number(const std::string& s, float* out) {
    char* end = nullptr;
    *out = std::strtof(s.c_str(), &end);
    // The whole word must be used up: "12px" stops at 'p' and fails. An empty word also leaves end
    // at the terminator, hence its own test. *out is overwritten even on failure.
    return !s.empty() && end && *end == 0;
}

bool hex(const std::string& s, unsigned long* out) {
    char* end = nullptr;
    *out = std::strtoul(s.c_str(), &end, 16);
    return !s.empty() && end && *end == 0;
}

std::string spaced(std::string s) {
    for (char& c : s)
        if (c == '_') c = ' ';
    return s;
}

// The link of an item among links and their sub-links, depth first.
Link* findLink(std::vector<Link>& links, const std::string& item) {
    for (Link& l : links) {
        // A link is tested before its sub-links and those before the next link, so with duplicate
        // names the first in this order wins.
        if (l.item == item) return &l;
        if (Link* sub = findLink(l.subLinks, item)) return sub;
    }
    return nullptr;
}

template <typename Fn>
bool eachLine(const std::string& text, std::string* error, Fn fn) {
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        // Counted before blank and comment lines are skipped, so the number in an error matches
        // the line in the text.
        ++n;
        auto w = words(line);
        if (w.empty() || w[0][0] == '#') continue;
        std::string why;
        if (!fn(w, &why)) {
            *error = "line " + std::to_string(n) + ": " + why;
            return false;
        }
    }
    return true;
}

bool itemOptions(const std::vector<std::string>& w, size_t from, Item* item, std::string* why) {
    std::optional<unsigned long> focusColour;
    for (size_t i = from; i < w.size(); ++i) {
        size_t eq = w[i].find('=');
        // The comma operator sets the reason and then yields false; the parsers below reject lines
        // in the same form.
        if (eq == std::string::npos) return *why = "expected key=value: " + w[i], false;
        std::string key = w[i].substr(0, eq), value = w[i].substr(eq + 1);
        unsigned long v = 0;
        // A value that isn't hex makes its condition false and drops through the chain to "bad
        // option". For 80402010 the shifts give red 0x80, green 0x40, blue 0x20 and alpha 0x10.
        if (key == "colour" && hex(value, &v))
            item->setColour(uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
        else if (key == "text") {
            item->hasText = true;
            item->text = spaced(value);
        } else if (key == "font") {
            item->hasText = true;
            item->font = value;
        } else if (key == "style" && hex(value, &v))
            item->textStyle = uint16_t(v);
        else if (key == "textcolour" && hex(value, &v))
            item->textColour = uint32_t(v);
        else if (key == "class")
            item->className = value;
        else if (key == "image" && !value.empty() && value.find_first_not_of("0123456789") == std::string::npos)
            item->texture = std::stoi(value);
        else if (key == "flags" && hex(value, &v))
            item->flags |= uint32_t(v);
        else if (key == "focus" && hex(value, &v))
            focusColour = v;
        else
            return *why = "bad option: " + w[i], false;
    }
    // A button's focus picture: the button itself (its text, frame and size) in another colour,
    // drawn in its place while it has the focus.
    if (focusColour) {
        // Copied only after the loop, so the focus picture also gets options written after focus=
        // on the line. The item's own focus is still unset here, so the copy carries none.
        auto focus = std::make_shared<Item>(*item);
        focus->name = item->name + "_focus";
        focus->setColour(uint8_t(*focusColour >> 24), uint8_t(*focusColour >> 16), uint8_t(*focusColour >> 8),
                         uint8_t(*focusColour));
        item->focus = focus;
    }
    return true;
}

}  // namespace

bool parsePageScript(const std::string& text, PageBinary* out, std::string* error) {
    *out = {};
    return eachLine(text, error, [&](const std::vector<std::string>& w, std::string* why) {
        if (w[0] == "page" && w.size() == 2) {
            out->pages.push_back({w[1], {}, {}});
            return true;
        }
        if (w[0] == "texture" && w.size() == 5) {
            float wf = 0, hf = 0;
            unsigned long a = 0, b = 0;
            if (!number(w[1], &wf) || !number(w[2], &hf) || !hex(w[3], &a) || !hex(w[4], &b) || wf < 1 || hf < 1 ||
                wf > 1024 || hf > 1024)
                return *why = "bad texture", false;
            // Colours are written RRGGBBAA; the set keeps red in the low byte.
            auto rgba = [](unsigned long v) {
                // Reverses the byte order: FF8040C0 becomes 0xC04080FF, with red FF lowest and
                // alpha C0 highest.
                return uint32_t((v >> 24) & 255) | uint32_t((v >> 16) & 255) << 8 | uint32_t((v >> 8) & 255) << 16 |
                       uint32_t(v & 255) << 24;
            };
            out->textures.push_back(checkerTexture(int(wf), int(hf), rgba(a), rgba(b)));
            return true;
        }
        // Texture lines are handled above this check because they belong to the binary, and so may
        // come before the first page.
        if (out->pages.empty()) return *why = "no page yet", false;
        Page& page = out->pages.back();
        if (w[0] == "layer" && w.size() == 2) {
            page.layers.push_back({w[1], {}, {}});
            return true;
        }
        // Seven words are the kind, the name and five numbers; options start at index 7.
        if ((w[0] == "root" || w[0] == "plain" || w[0] == "object") && w.size() >= 7) {
            Item item;
            item.name = w[1];
            // The script's order, which differs from the struct's: there priority comes before
            // width and height.
            float* fields[] = {&item.left, &item.bottom, &item.width, &item.height, &item.priority};
            for (size_t i = 0; i < 5; ++i)
                if (!number(w[2 + i], fields[i])) return *why = "bad number: " + w[2 + i], false;
            if (!itemOptions(w, 7, &item, why)) return false;
            if (w[0] == "root") page.root.push_back(item);
            else if (page.layers.empty()) return *why = "no layer yet", false;
            else (w[0] == "plain" ? page.layers.back().plain : page.layers.back().objects).push_back(item);
            return true;
        }
        return *why = "unknown line", false;
    });
}

bool parseLinkScript(const std::string& text, std::vector<LinkPage>* out, std::string* error) {
    out->clear();
    return eachLine(text, error, [&](const std::vector<std::string>& w, std::string* why) {
        unsigned long v = 0, flags = 0;
        // A page line with too few words or a bad hex field fails this condition and ends as
        // "unknown line".
        if (w[0] == "page" && w.size() >= 4 && hex(w[2], &v) && hex(w[3], &flags)) {
            LinkPage p;
            p.name = w[1];
            p.binary = uint16_t(v);
            p.flags = uint16_t(flags);
            for (size_t i = 4; i < w.size(); ++i) {
                size_t eq = w[i].find('=');
                // Without '=', eq is npos and the key is the whole word, so a bare "return" is
                // accepted with an empty value, unlike in itemOptions.
                std::string key = w[i].substr(0, eq), value = eq == std::string::npos ? "" : w[i].substr(eq + 1);
                if (key == "return") p.returnPage = value;
                else if (key == "import") p.importPage = value;
                else if (key == "leave") p.leaveCallback = value;
                else return *why = "bad option: " + w[i], false;
            }
            out->push_back(p);
            return true;
        }
        // "link ITEM ..." or "sub PARENT ITEM ...": the sub-link under the page's link of PARENT.
        const size_t first = w[0] == "sub" ? 2 : 1;
        // first is the index of ITEM, with TARGET and KIND after it: a link needs at least 4 words
        // and a sub 5. A target of "-" stands for none.
        if ((w[0] == "link" || w[0] == "sub") && w.size() >= first + 3 && !out->empty() && hex(w[first + 2], &flags)) {
            Link l;
            l.item = w[first];
            l.target = w[first + 1] == "-" ? "" : w[first + 1];
            l.flags = uint16_t(flags);
            for (size_t i = first + 3; i < w.size(); ++i) {
                size_t eq = w[i].find('=');
                std::string key = w[i].substr(0, eq), value = eq == std::string::npos ? "" : w[i].substr(eq + 1);
                if (key == "callback") l.callback = value;
                else if (key == "slide") l.slideLayer = value;
                else if (key == "focus") l.focusLayer = value;
                else return *why = "bad option: " + w[i], false;
            }
            std::vector<Link>* into = &out->back().links;
            if (first == 2) {
                // The search covers sub-links too, so a sub can itself be a parent. The pointer
                // stays good because nothing is added to these vectors before the push below.
                Link* parent = findLink(out->back().links, w[1]);
                if (!parent) return *why = "no link " + w[1] + " on the page", false;
                into = &parent->subLinks;
            }
            into->push_back(l);
            return true;
        }
        return *why = "unknown line", false;
    });
}

}  // namespace pagebuild
