// Process-wide settings of the memory allocator for loading big workbooks.
#pragma once

// Call first thing in main, before big allocations.
void TuneHeap();
