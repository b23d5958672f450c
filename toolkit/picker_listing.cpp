/*
 * Turns a directory and a mask into the list the picker shows, and typed text into the next
 * directory and mask. The Resolve functions build a directory through Normal_Dir, Read_Listing
 * filters its entries with Mask_Matches, and Sort_Listing then rearranges only the index list,
 * leaving the entries in place. Directory strings end in "/" throughout, because names are
 * appended to them directly. Display_Name and Path_Line convert names to screen cells for output
 * only; matching and sorting work on the original bytes. No state is kept between calls.
 */
#include "toolkit/picker_listing.h"

#include <algorithm>
#include <numeric>

#include "platform/console/cp437.h"
#include "platform/files/utf8.h"
#include "toolkit/glyphs.h"

namespace toolkit {

namespace {

unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Matches without recursion by remembering only the latest "*". On a mismatch that star takes one
// more character and matching resumes after it. For "a.tar" and "*ar", the first "a" fits but "."
// is not "r", so the star grows until "ar" at the end fits. Steps over "?" and under a star go by
// whole UTF-8 characters.
bool Glob(std::string_view name, std::string_view mask) {
  size_t n = 0, m = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      star = m++;
      resume = n;
    } else if (m < mask.size() && mask[m] == '?') {
      n += platform::Utf8_Length(name, n);
      ++m;
    } else if (m < mask.size() && Lower(mask[m]) == Lower(name[n])) {
      ++n;
      ++m;
    } else if (star != std::string_view::npos) {
      resume += platform::Utf8_Length(name, resume);
      n = resume;
      m = star + 1;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  // The name is used up here, so whatever is left of the mask after its trailing stars has nothing
  // to match: "ab" fails against "ab?".
  return m == mask.size();
}

int Compare_No_Case(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = Lower(a[i]), y = Lower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // With equal beginnings the shorter name comes first, so "note" precedes "notes".
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

std::string_view Extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  // A dot in first place starts a name rather than an extension; "a.tar.gz" gives "gz", and "a."
  // gives an empty extension.
  return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1);
}

int Compare_Names(std::string_view a, std::string_view b) {
  const int c = Compare_No_Case(a, b);
  // Names that differ only in case are ordered by their bytes, "README" before "readme", so their
  // order does not depend on the file system.
  return c != 0 ? c : a.compare(b);
}

bool Has_Wildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// A typed path with "/" stands as typed; to list it the picker needs it
// absolute, and a relative one is relative to the process's directory.
std::string Absolute(std::string_view typed, const std::string& start_dir) {
  if (!typed.empty() && typed[0] == '/') return std::string(typed);
  // start_dir must already end in "/", as nothing is put between the two parts.
  return start_dir + std::string(typed);
}

}  // namespace

bool Mask_Matches(std::string_view name, std::string_view mask) {
  if (mask.empty()) mask = "*.*";
  if (Glob(name, mask)) return true;
  // For a name without a dot the ".*" is dropped from the mask: "readme" fails "read*.*" at first,
  // then matches "read*".
  if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
    return Glob(name, mask.substr(0, mask.size() - 2));
  return false;
}

std::string Display_Name(std::string_view name) {
  std::string cells;
  cells.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    const unsigned char b = name[i];
    if (b >= 0x20 && b < 0x7F) {
      cells += char(b);
      ++i;
      continue;
    }
    char32_t cp = 0;
    const size_t n = platform::Utf8_Decode(name, i, cp);
    // A byte that does not decode takes one cell and the loop moves on by that byte alone, so
    // valid characters after it still show.
    if (n == 0) {
      cells += '?';
      ++i;
      continue;
    }
    // The control characters have pictures in code page 437, but a name
    // holding one holds the control character, not the picture.
    const int code = (cp < 0x20 || cp == 0x7F) ? -1 : platform::Cp437_From_Unicode(cp);
    cells += code < 0 ? '?' : char(code);
    i += n;
  }
  return cells;
}

std::string Path_Line(std::string_view dir, std::string_view mask, size_t room) {
  std::string cells = Display_Name(dir) + Display_Name(mask);
  if (cells.size() <= room) return cells;
  if (room == 0) return std::string();
  // The cut is made on cells, after conversion, so it cannot split a character. With 14 cells and
  // room for 10, the pointer is followed by the last 9. The test for zero above keeps room - 1
  // from wrapping.
  return char(Left_Pointer) + cells.substr(cells.size() - (room - 1));
}

// Works on the text alone, without asking the file system, so ".." after a symbolic link removes
// the link's name. "/a/./b//../c" becomes "/a/c/", and ".." at the root is dropped.
std::string Normal_Dir(std::string_view absolute) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= absolute.size()) {
    size_t j = absolute.find('/', i);
    if (j == std::string_view::npos) j = absolute.size();
    const std::string_view part = absolute.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = "/";
  for (const auto& p : parts) {
    out += p;
    out += '/';
  }
  return out;
}

std::string Parent_Dir(const std::string& dir) { return Normal_Dir(dir + ".."); }

bool Read_Listing(const std::string& dir, const std::string& mask, bool with_dirs, Listing& out) {
  std::vector<platform::Dir_Entry> raw;
  if (!platform::files->list_dir(dir, raw)) return false;
  // The result is built aside and moved to out at the end, which leaves the caller's old listing
  // whole when the read fails.
  Listing l;
  l.dir = dir;
  l.mask = mask;
  const bool at_root = dir == "/";
  if (with_dirs) {
    for (const auto& e : raw) {
      if (!e.is_dir || e.name == "." || e.name.empty()) continue;
      // This test has to precede the one for names starting with a dot, which would drop ".." too.
      if (e.name == "..") {
        if (at_root) continue;
        // ".." leads, whatever place the file system gave it.
        l.entries.insert(l.entries.begin(), e);
        continue;
      }
      if (e.hidden || e.name[0] == '.') continue;
      l.entries.push_back(e);
    }
  }
  // Taken between the two passes, this count marks where files begin in entries and, later, in
  // order.
  l.dir_count = l.entries.size();
  for (auto& e : raw) {
    if (e.is_dir || e.hidden || e.name.empty() || e.name[0] == '.') continue;
    if (!Mask_Matches(e.name, mask)) continue;
    l.file_bytes += e.size;
    // Moving is possible because this is the last pass over raw; the directory pass had to copy.
    l.entries.push_back(std::move(e));
  }
  l.order.resize(l.entries.size());
  std::iota(l.order.begin(), l.order.end(), 0u);
  out = std::move(l);
  return true;
}

void Sort_Listing(Listing& l, Sort_Key key, bool descending) {
  // Each sort starts again from the file system's order, so ties do not carry over traces of an
  // earlier sort.
  std::iota(l.order.begin(), l.order.end(), 0u);
  const auto& e = l.entries;
  auto before = [&](uint32_t a, uint32_t b) {
    const auto& x = e[a];
    const auto& y = e[b];
    switch (key) {
      case Sort_Key::Disk: return false;
      case Sort_Key::Name: return Compare_Names(x.name, y.name) < 0;
      case Sort_Key::Extension: {
        const int c = Compare_No_Case(Extension(x.name), Extension(y.name));
        return c != 0 ? c < 0 : Compare_Names(x.name, y.name) < 0;
      }
      case Sort_Key::Size: return x.size < y.size;
      case Sort_Key::Time: return x.mtime < y.mtime;
    }
    return false;
  };
  auto sort_range = [&](size_t from, size_t to) {
    auto first = l.order.begin() + std::ptrdiff_t(from);
    auto last = l.order.begin() + std::ptrdiff_t(to);
    if (key == Sort_Key::Disk) {
      if (descending) std::reverse(first, last);
    } else if (descending) {
      // Swapping the arguments keeps ties in their order, which reversing the result would not:
      // sizes A 5, B 5, C 9 give C, A, B.
      std::stable_sort(first, last, [&](uint32_t a, uint32_t b) { return before(b, a); });
    } else {
      std::stable_sort(first, last, before);
    }
  };
  const bool has_parent = l.dir_count > 0 && e[0].name == "..";
  sort_range(has_parent ? 1 : 0, l.dir_count);
  sort_range(l.dir_count, l.order.size());
}

Typed_Request Resolve_Typed_Name(std::string_view text, const std::string& listing_dir,
                                 const std::string& start_dir) {
  Typed_Request r;
  if (text.empty()) return r;
  const size_t slash = text.rfind('/');
  if (text.back() == '/') {
    r.kind = Typed_Request::New_Listing;
    r.dir = Normal_Dir(Absolute(text, start_dir));
    r.mask = "*.*";
  } else if (Has_Wildcard(text)) {
    r.kind = Typed_Request::New_Listing;
    if (slash == std::string_view::npos) {
      r.dir = listing_dir;
      r.mask = std::string(text);
    } else {
      r.dir = Normal_Dir(Absolute(text.substr(0, slash + 1), start_dir));
      r.mask = std::string(text.substr(slash + 1));
    }
  } else {
    r.kind = Typed_Request::Name;
    // With the listing at "/home/u/" and start_dir "/srv/", "x.txt" becomes "/home/u/x.txt", while
    // "sub/x.txt" is returned unchanged and its dir is "/srv/sub/x.txt/".
    r.name = slash == std::string_view::npos ? listing_dir + std::string(text) : std::string(text);
    r.dir = Normal_Dir(Absolute(r.name, start_dir));
  }
  return r;
}

Typed_Request Resolve_Typed_Dir(std::string_view text, const std::string& listing_dir,
                                const std::string& start_dir, const std::string& mask) {
  Typed_Request r;
  if (text.empty()) return r;
  r.kind = Typed_Request::New_Listing;
  r.mask = mask;
  const size_t slash = text.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? text : text.substr(slash + 1);
  std::string_view dir_part = text;
  if (Has_Wildcard(last)) {
    r.mask = std::string(last);
    dir_part = text.substr(0, text.size() - last.size());
  }
  if (dir_part.empty()) {
    r.dir = listing_dir;
  } else if (dir_part.find('/') == std::string_view::npos) {
    // A bare name or ".." is taken from the listed directory; once a slash is present, a relative
    // path starts from start_dir instead.
    r.dir = Normal_Dir(listing_dir + std::string(dir_part));
  } else {
    r.dir = Normal_Dir(Absolute(dir_part, start_dir));
  }
  return r;
}

}  // namespace toolkit
