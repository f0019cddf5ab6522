// Defines one global integer with external linkage, starting at zero.
int tav_support_placeholder = 0;
