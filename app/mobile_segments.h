// The number segments of mainland mobile numbers as a dated table (see
// tools/make_mobile_segments.py): the first three digits, or for a segment
// only partly allocated the first four.
#pragma once

// The version of the metadata the table was made from.
extern const char kMobileSegmentsVersion[];

bool IsAllocatedMobileSegment(int first3, int first4);
