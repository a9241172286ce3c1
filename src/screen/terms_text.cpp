#include "screen/terms.h"

namespace setupkit {

// The terms of use, one line a record; the 20th record stays empty.
const char kTermsText[kTermsRecords][kTermsRecordSize] = {
    "KEYPILOT is licensed, not sold, to you by VELLUMWORKS for use.",
    "You may install KEYPILOT on the computers of one CAD workplace.",
    "You may make copies of the distribution disk for backup alone.",
    "You may not rent, lease or lend KEYPILOT or its documentation.",
    "You may not take the program apart, decompile or disassemble it.",
    "KEYPILOT works with ACAD.EXE Release 12 for 386 DOS and no other.",
    "Setup adds a short startup block to each ACAD.LSP of your host.",
    "Keep a copy of your host's startup files before you install it.",
    "VELLUMWORKS will replace a faulty disk within 90 days of purchase.",
    "Apart from that, KEYPILOT is provided as is, without any warranty.",
    "VELLUMWORKS gives no warranty of fitness for a particular purpose.",
    "Check every drawing made with KEYPILOT before you rely upon it.",
    "VELLUMWORKS is not liable for lost data, profits or drawing time.",
    "Its total liability never exceeds the price you paid for KEYPILOT.",
    "This licence ends if you break any of its terms; then destroy it.",
    "All rights in KEYPILOT and its manuals stay with VELLUMWORKS.",
    "These terms are governed by the laws of the State of Michigan.",
    "Questions? Call VELLUMWORKS at (800) 555-0199 on any working day.",
    "By pressing ENTER you agree to be bound by all of these terms.",
    "",
};

}  // namespace setupkit
