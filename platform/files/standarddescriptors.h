#pragma once

// Makes descriptors 0, 1 and 2 open, on /dev/null where they were closed.
// Called first thing in main: a program started with one of them closed
// would otherwise hand that number to the next file it opens, and the log's
// lines, meant for standard error, would go into the X connection.
void OpenStandardDescriptors();
