// Columns of the result list. rcReason is no sheet column: the reasons of a
// listed row's failing cells, joined (kept out of rcCount, which counts the
// columns the run fills).
#pragma once

enum TResultColumn : int { rcRow = 0, rcName = 1, rcIdCard = 2, rcMobile = 3, rcCount = 4, rcReason = 4 };
