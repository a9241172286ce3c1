// The terms page shown on a first installation.
#pragma once

namespace setupkit {

constexpr int kTermsRecords = 20;
constexpr int kTermsRecordSize = 75;

// The terms of use: lines up to the first empty record.
extern const char kTermsText[kTermsRecords][kTermsRecordSize];  // DOS: terms_text

// Shows the terms and waits for Enter; leaves the title banner alone.
void ask_terms_agreement();  // DOS: cr
// The page as ask_terms_agreement shows it before it waits, for any table
// of kTermsRecords records: the screen cleared, the frame, the lines and
// the prompt.
void draw_terms_page(const char (*table)[kTermsRecordSize]);
// The frame's bottom border at the cursor (column 1).
void draw_frame_bottom();  // DOS: dbot

}  // namespace setupkit
