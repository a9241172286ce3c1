// The installer's messages as the tests look for them: each as its screen
// row shows it, trailing blanks left out.
#pragma once

namespace messages {

// The first line of each fatal message.
inline constexpr char kImproperInput[] = "   Improper Input Found!  Exiting . . .";
inline constexpr char kHostNotFound[] = "   ACAD.EXE Not Found!  Exiting . . .";
inline constexpr char kSourceNotFound[] =
    "        Source Files Not Found.  Please Run SETUPKIT.EXE";
inline constexpr char kFileError[] =
    "  Unable To Open/Read/Write Appropriate File.  Exiting . . .";
// The marker search's own message, for a startup file it cannot open.
inline constexpr char kCannotOpen[] = "Cannot open input file.";

// The prompt of the terms page.
inline constexpr char kTermsPrompt[] =
    "     PRESS [ENTER] IF YOU AGREE TO THE ABOVE TERMS OR [^C] TO QUIT:";
// Its first words, which stand on one line on a narrow terminal too.
inline constexpr char kTermsPromptStart[] = "PRESS [ENTER]";
// The completion screen's box.
inline constexpr char kComplete[] = "INSTALLATION COMPLETE!!!";

}  // namespace messages
