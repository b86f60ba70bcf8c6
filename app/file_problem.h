// What the clerk is told about a file that could not be read: a short
// Chinese explanation chosen from the reader's error text, which stays
// available as the detail (tooltip, export, the command line's ERROR line).
#pragma once

#include <cstdint>
#include <string>

#include "workbook/types.h"

// The explanation of a read error, from the error text without the file
// name in front (EWorkbookFileError::Reason):
//   加密文件，未输入密码 / 加密文件，密码错误 / 加密文件，本系统无法解密 /
//   文件不存在 (文件名不是 UTF-8 编码，无法打开 when the name holds U+FFFD) / 没有读取权限 / 无法打开文件 / 内存不足，无法读取此文件 /
//   文件已损坏：无法按 Excel 工作簿读取
WideString ReadErrorExplanation(const std::string& error);

// The explanation of a file not checked because a checked cell (0-based
// column and row) holds a formula whose result the file does not hold:
// "C2 是公式，文件中没有保存计算结果，请用 Excel 打开并保存后再校验".
WideString FormulaWithoutResultText(int32_t col, int32_t row);
