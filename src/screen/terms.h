// The terms page shown on a first installation.
#pragma once

constexpr int kTermsRecords = 20;
constexpr int kTermsRecordSize = 75;

// The terms of use: lines up to the first empty record.
extern const char terms_text[kTermsRecords][kTermsRecordSize];

// Shows the terms and waits for Enter; leaves the title banner alone.
void cr();
// The page as cr shows it before it waits, for any table of kTermsRecords
// records: the screen cleared, the frame, the lines and the prompt.
void draw_terms_page(const char (*table)[kTermsRecordSize]);
// The frame's bottom border at the cursor (column 1).
void dbot();
