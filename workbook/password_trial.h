// The passwords tried on an encrypted workbook, the same for every kind of
// encryption: the default password, with which a workbook that is only
// write-protected is encrypted (it opens without asking, as in spreadsheet
// programs), and the workbook's Password; then, while its OnPassword prompt
// answers, each answer in turn. The default password comes first (an .xls
// file's XOR obfuscation checks 16 bits, which one wrong password in 65,536
// passes), unless the caller asks for the given one first: an encrypted
// package, whose check compares a whole hash and whose passwords each take
// tens of thousands of rounds of hashing, need not hash the default one
// when the given one fits.
#pragma once

#include <functional>
#include <string_view>

class RAZEDuveVavedAR4;

// Calls fits(password) for each password in that order until one returns
// true; a prompted password that fits becomes the workbook's Password.
// Raises "File is encrypted. Password required." when no password was given
// (or the prompt was cancelled) and "Invalid password" when the given one
// does not fit and there is no prompt.
void UnlockWithPassword(RAZEDuveVavedAR4& book, const std::function<bool(std::u16string_view)>& fits,
                        bool given_first = false);

extern const char kMsgPasswordRequired[];
extern const char kMsgInvalidPassword[];
