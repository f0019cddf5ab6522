#include "platform/key_decoder.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include "platform/cp437.h"
#include "platform/keyboard.h"

namespace tav {

namespace {


// Every input form the program understands, and the key value it stands
// for: an extended key (scan code) or an ordinary key (character code).
// A form is either a curses code or a byte sequence. Besides what terminfo
// tells curses, the usual alternatives of xterm, VT220, rxvt, the Linux
// console, tmux and screen are listed, because curses only knows the
// sequences of the TERM it was started with.
struct Form {
  int curses;        // curses key code, or 0
  const char* name;  // its curses name (for tests), or nullptr
  const char* seq;   // byte sequence, or nullptr
  int scan;          // extended key, or 0
  int ch;            // ordinary key, or 0
};

#define BY_CODE(code, scan, ch) {code, #code, nullptr, scan, ch}
#define BY_SEQ(seq, scan, ch) {0, nullptr, seq, scan, ch}

const Form kForms[] = {
    BY_CODE(KEY_UP, key::kUp, 0),
    BY_SEQ("\x1b[A", key::kUp, 0),
    BY_SEQ("\x1bOA", key::kUp, 0),
    BY_CODE(KEY_DOWN, key::kDown, 0),
    BY_SEQ("\x1b[B", key::kDown, 0),
    BY_SEQ("\x1bOB", key::kDown, 0),
    BY_CODE(KEY_RIGHT, key::kRight, 0),
    BY_SEQ("\x1b[C", key::kRight, 0),
    BY_SEQ("\x1bOC", key::kRight, 0),
    BY_CODE(KEY_LEFT, key::kLeft, 0),
    BY_SEQ("\x1b[D", key::kLeft, 0),
    BY_SEQ("\x1bOD", key::kLeft, 0),

    BY_CODE(KEY_HOME, key::kHome, 0),
    BY_CODE(KEY_FIND, key::kHome, 0),  // VT220 "Find" sits where Home is
    BY_CODE(KEY_A1, key::kHome, 0),    // keypad 7
    BY_SEQ("\x1b[H", key::kHome, 0),
    BY_SEQ("\x1bOH", key::kHome, 0),
    BY_SEQ("\x1b[1~", key::kHome, 0),
    BY_SEQ("\x1b[7~", key::kHome, 0),
    BY_CODE(KEY_END, key::kEnd, 0),
    BY_CODE(KEY_SELECT, key::kEnd, 0),  // VT220 "Select" sits where End is
    BY_CODE(KEY_C1, key::kEnd, 0),      // keypad 1
    BY_CODE(KEY_LL, key::kEnd, 0),
    BY_SEQ("\x1b[F", key::kEnd, 0),
    BY_SEQ("\x1bOF", key::kEnd, 0),
    BY_SEQ("\x1b[4~", key::kEnd, 0),
    BY_SEQ("\x1b[8~", key::kEnd, 0),

    BY_CODE(KEY_PPAGE, key::kPgUp, 0),
    BY_CODE(KEY_A3, key::kPgUp, 0),  // keypad 9
    BY_SEQ("\x1b[5~", key::kPgUp, 0),
    BY_CODE(KEY_NPAGE, key::kPgDn, 0),
    BY_CODE(KEY_C3, key::kPgDn, 0),  // keypad 3
    BY_SEQ("\x1b[6~", key::kPgDn, 0),
    BY_CODE(KEY_IC, key::kIns, 0),
    BY_SEQ("\x1b[2~", key::kIns, 0),
    BY_CODE(KEY_DC, key::kDel, 0),
    BY_SEQ("\x1b[3~", key::kDel, 0),

    BY_CODE(KEY_F(1), key::kF1, 0),
    BY_SEQ("\x1bOP", key::kF1, 0),
    BY_SEQ("\x1b[11~", key::kF1, 0),
    BY_SEQ("\x1b[[A", key::kF1, 0),  // Linux console

    BY_CODE(KEY_BTAB, key::kShiftTab, 0),
    BY_SEQ("\x1b[Z", key::kShiftTab, 0),

    BY_SEQ("\x1b[1;5F", key::kCtrlEnd, 0),
    BY_SEQ("\x1b[4;5~", key::kCtrlEnd, 0),
    BY_SEQ("\x1b[8^", key::kCtrlEnd, 0),  // rxvt

    BY_CODE(KEY_ENTER, 0, 13),
    BY_SEQ("\x1bOM", 0, 13),  // keypad Enter in application mode
    BY_CODE(KEY_BACKSPACE, 0, 8),
    BY_SEQ("\x7f", 0, 8),
};

#undef BY_CODE
#undef BY_SEQ

std::string ValueOf(const Form& f) { return f.scan ? key::Ext(f.scan) : key::Ch(f.ch); }

// The form whose sequence is exactly seq; sets *prefix when seq begins a
// longer sequence.
const Form* MatchSequence(std::string_view seq, bool* prefix) {
  *prefix = false;
  for (const Form& f : kForms) {
    if (!f.seq) continue;
    std::string_view s(f.seq);
    if (s == seq) return &f;
    if (s.size() > seq.size() && s.substr(0, seq.size()) == seq) *prefix = true;
  }
  return nullptr;
}

// ESC followed by one character: Alt with a letter or a digit 1-8.
int AltScan(uint8_t c) {
  if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return key::AltScanFor(char(c));
  if (c >= '1' && c <= '8') return key::kAlt1 + (c - '1');
  return 0;
}

constexpr size_t kMaxSequence = 32;

// What a terminal in bracketed-paste mode sends around pasted text.
constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

bool StartsWith(std::string_view whole, std::string_view part) {
  return whole.size() >= part.size() && whole.substr(0, part.size()) == part;
}

}  // namespace

int KeyDecoder::CursesCode(std::string_view name) {
  for (const Form& f : kForms)
    if (f.name && name == f.name) return f.curses;
  if (name == "KEY_F1") return KEY_F(1);
  return -1;
}

std::string KeyDecoder::Next() {
  if (keys_.empty()) return {};
  std::string k = std::move(keys_.front());
  keys_.pop_front();
  return k;
}

void KeyDecoder::DropPastes() {
  std::erase_if(keys_, [](const std::string& k) { return key::IsPaste(k); });
}

int KeyDecoder::PartialWaitMs(int escDelayMs) const {
  if (inPaste_ || utf8Need_ > 0) return kSlowInputMs;
  return esc_.empty() ? -1 : escDelayMs;
}

void KeyDecoder::Feed(int unit) {
  // Inside a paste a key curses found in the text is no key.
  if (unit >= kFirstCursesCode && inPaste_) return;
  if (unit >= kFirstCursesCode) {
    // A key curses decoded ends whatever was in progress.
    if (!esc_.empty()) EndEscape();
    utf8Need_ = 0;
    for (const Form& f : kForms)
      if (f.curses == unit) {
        Emit(ValueOf(f));
        return;
      }
    return;  // keys the program does not use
  }
  if (unit < 0) return;
  FeedByte(uint8_t(unit));
}

void KeyDecoder::FeedByte(uint8_t b) {
  if (inPaste_) {
    FeedPasted(b);
    return;
  }
  if (!esc_.empty()) {
    FeedEscape(b);
    return;
  }
  if (FeedUtf8OrEscape(b)) return;
  if (b == 0) return;  // Ctrl-@ has no key value
  bool prefix;
  if (const Form* f = MatchSequence(std::string_view(reinterpret_cast<const char*>(&b), 1), &prefix)) {
    Emit(ValueOf(*f));
    return;
  }
  // Printable ASCII and the control keys (Tab 9, Ctrl-J 10, Enter 13,
  // Ctrl-H 8, Ctrl-P 16, Ctrl-R 18, Ctrl-S 19 ...) are their own values.
  Emit(key::Ch(b));
}

// A byte that goes on with or starts a UTF-8 character, or starts an escape
// sequence: the same in typed and in pasted text.
bool KeyDecoder::FeedUtf8OrEscape(uint8_t b) {
  if (utf8Need_ > 0 || b >= 0x80) {
    FeedUtf8(b);
    return true;
  }
  if (b == uint8_t(key::kEsc)) {
    esc_.assign(1, key::kEsc);
    return true;
  }
  return false;
}

void KeyDecoder::FeedEscape(uint8_t b) {
  if (b >= 0x80) {  // no sequence goes on with such a byte
    EndEscape();
    FeedByte(b);
    return;
  }
  if (esc_.size() == 1 && b == uint8_t(key::kEsc)) {  // Esc pressed twice
    Emit(key::Ch(key::kEsc));
    return;  // the second ESC stays pending
  }
  esc_.push_back(char(b));
  if (esc_ == kPasteStart) {
    esc_.clear();
    inPaste_ = true;
    pasted_.clear();
    return;
  }
  bool prefix;
  if (const Form* f = MatchSequence(esc_, &prefix)) {
    esc_.clear();
    Emit(ValueOf(*f));
    return;
  }
  if (prefix || StartsWith(kPasteStart, esc_)) return;
  if (esc_.size() == 2) {  // ESC + one character: Alt
    if (int scan = AltScan(b)) Emit(key::Ext(scan));
    esc_.clear();  // Alt with anything else means nothing here
    return;
  }
  // An unknown CSI or SS3 sequence: swallow it up to its final byte so
  // that none of it is taken as typed text.
  if (b >= 0x40 && b <= 0x7e) {
    esc_.clear();
    return;
  }
  if (b >= 0x20 && b <= 0x3f && esc_.size() < kMaxSequence) return;
  // Broken off by a control byte (or too long): drop it; a control byte
  // still counts as a key.
  esc_.clear();
  if (b < 0x20) FeedByte(b);
}

void KeyDecoder::EndEscape() {
  if (esc_.size() == 1) {
    Emit(key::Ch(key::kEsc));
  } else if (esc_.size() == 2) {
    // ESC [ and ESC O begin sequences; alone they are Alt-[ and Alt-O.
    if (int scan = AltScan(uint8_t(esc_[1]))) Emit(key::Ext(scan));
  }
  esc_.clear();
}

void KeyDecoder::FeedUtf8(uint8_t b) {
  if (utf8Need_ > 0) {
    if ((b & 0xc0) != 0x80) {  // broken character: drop it, start anew
      utf8Need_ = 0;
      FeedByte(b);
      return;
    }
    utf8Cp_ = (utf8Cp_ << 6) | (b & 0x3f);
    if (--utf8Need_ > 0) return;
    int c = cp437::FromUnicode(utf8Cp_);
    // Only letters and signs above ASCII come this way; control codes come
    // only from the keys themselves.
    if (c >= 0x80 && c <= 0xff) Typed(c);
    return;
  }
  if (b >= 0xc2 && b <= 0xdf) {
    utf8Cp_ = b & 0x1f;
    utf8Need_ = 1;
  } else if (b >= 0xe0 && b <= 0xef) {
    utf8Cp_ = b & 0x0f;
    utf8Need_ = 2;
  } else if (b >= 0xf0 && b <= 0xf4) {
    utf8Cp_ = b & 0x07;
    utf8Need_ = 3;
  }
  // stray continuation bytes and invalid leads are ignored
}

void KeyDecoder::FeedPasted(uint8_t b) {
  if (!esc_.empty()) {
    esc_.push_back(char(b));
    if (esc_ == kPasteEnd) {
      esc_.clear();
      EndPaste();
      return;
    }
    if (StartsWith(kPasteEnd, esc_)) return;
    // Not the end after all: the ESC was pasted, and is dropped as every
    // control character is; what came after it is pasted text.
    const std::string rest = esc_.substr(1);
    esc_.clear();
    for (char c : rest) FeedPasted(uint8_t(c));
    return;
  }
  if (FeedUtf8OrEscape(b)) return;
  if (b >= 0x20 && b != 0x7f) Typed(b);
}

void KeyDecoder::Typed(int c) {
  if (!inPaste_) {
    Emit(key::Ch(c));
  } else if (pasted_.size() < kMaxPaste) {
    pasted_.push_back(char(c));
  }
}

void KeyDecoder::EndPaste() {
  inPaste_ = false;
  if (!pasted_.empty()) Emit(key::Paste(pasted_));
  pasted_.clear();
}

void KeyDecoder::Timeout() {
  if (inPaste_) {
    // The terminal never ended the paste: what came is pasted, a half end
    // mark or character is not.
    esc_.clear();
    utf8Need_ = 0;
    EndPaste();
    return;
  }
  if (!esc_.empty()) EndEscape();
  utf8Need_ = 0;
}

}  // namespace tav
