// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/Announcer.h"

#include "platform/host/Host.h"

namespace keilo {

namespace {

// Keeps each field's current text beside the text last told and hands the host the difference. The
// calls that edit fields only store text and raise pending_; deliver() compares the two texts
// later, so a field that changed and changed back in between adds no line. The same pass rebuilds
// the state line, which also goes out when it alone differs from the last one sent.
constexpr std::string_view STATE_SEPARATOR = "; ";

}  // namespace

Announcer::Announcer(Host& host) : host_(host) {}

bool Announcer::listening() {
    if (listening_ < 0) listening_ = host_.announces() ? 1 : 0;
    return listening_ == 1;
}

void Announcer::set(std::size_t field, std::string_view text, bool inState) {
    if (field >= fields_.size()) return;
    Field& f = fields_[field];
    f.inState = inState;
    if (f.text == text) return;
    f.text = text;
    pending_ = true;
}

void Announcer::show(std::size_t field, std::string_view text) { set(field, text, true); }

void Announcer::tell(std::size_t field, std::string_view text) { set(field, text, false); }

void Announcer::remind(std::size_t field) {
    if (field >= fields_.size() || fields_[field].text.empty()) return;
    // An empty told differs from the text kept here, so deliver() picks the field up again.
    fields_[field].told.clear();
    pending_ = true;
}

void Announcer::forget(std::size_t field) {
    if (field >= fields_.size()) return;
    fields_[field].text.clear();
    fields_[field].told.clear();
    pending_ = true;
}

void Announcer::clearAll() {
    for (Field& f : fields_) {
        f.text.clear();
        f.told.clear();
    }
    pending_ = true;
}

void Announcer::deliver() {
    if (!pending_) return;
    pending_ = false;
    std::string lines;
    std::string state;
    for (Field& f : fields_) {
        if (f.text != f.told) {
            if (!f.text.empty()) {
                lines += f.text;
                lines += '\n';
            }
            f.told = f.text;
        }
        if (f.inState && !f.text.empty()) {
            if (!state.empty()) state += STATE_SEPARATOR;
            for (const char c : f.text) {
                if (c == '\n') {
                    state += STATE_SEPARATOR;
                } else {
                    state += c;
                }
            }
        }
    }
    // pending_ can be raised with no net change, as when clearAll() runs on fields already empty;
    // the host then gets no call.
    if (lines.empty() && state == state_) return;
    state_ = state;
    host_.announce(lines, state_);
}

}  // namespace keilo
