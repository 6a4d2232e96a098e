// Every text and link target of the About box, kept in one place.
#pragma once

namespace ui::about {

inline constexpr const char *ProductName = "Pelmora scheduler plugin";
// The line break splits the text over two lines; the label that shows it is 26 pixels high,
// centred and word-wrapped.
inline constexpr const char *Copyright = "Copyright (c) 2026\nThe Brisvel authors";
inline constexpr const char *HomeCaption = "Visit the Pelmora home page";
inline constexpr const char *HomeTarget = "https://brisvel.example/";
inline constexpr const char *MailCaption = "Write a letter to the author";
// The mail link has a hint of its own, while the other two links show their target as the hint.
inline constexpr const char *MailHint = "Author's e-mail";
inline constexpr const char *MailTarget = "mailto:author@brisvel.example.org";
inline constexpr const char *MadeWith = "Made with";
inline constexpr const char *CreditCaption = "BrisUI";
inline constexpr const char *CreditTarget = "https://brisvel.example/brisui/";

// Each element becomes one string in the memo's Lines. The bound is deduced and the form reads
// from std::begin to std::end, so lines can be added without changing a count. Two leading spaces
// open a paragraph.
inline constexpr const char *Description[] = {
    "  Scheduler manages jobs - groups of actions, that ",
    "should be done when some group of conditions is ",
    "met. Sample jobs are applications, started on time, ",
    "or message, that appears, when system runs out ",
    "of memory. ",
    "  If you need a plug-in that does something ",
    "particular, ask the author to write it for you. ",
    "Software developers are welcome to ask for the ",
    "plug-in SDK and sample source code to write ",
    "plug-ins of their own. ",
};

} // namespace ui::about
