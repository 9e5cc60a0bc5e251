#pragma once

// The cores this process may run on (its CPU affinity, which taskset and container
// limits narrow), at least 1.
int AvailableCores();
