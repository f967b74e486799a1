// Numbers from a scheme's texts exactly as sscanf reads them with "%lf %lf %lf%n" or "%lu %lu%n", without
// sscanf's cost on the common texts: whitespace-separated plain decimal numbers go through strtod and
// strtoul, which give the same values; every other text goes to sscanf itself.
#pragma once

// Read wanted (2 or 3) numbers into out, or only count them when out is null; the result is sscanf's (EOF, or
// how many were read), and used, when given, is set as %n after the last number sets it (left alone unless all
// were read).
int scanNumbers(const char* text, double* out, int wanted, int* used = nullptr);
int scanNumbers(const char* text, unsigned long* out, int wanted, int* used = nullptr);
