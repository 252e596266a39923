#pragma once

/// A repair keeps every recovered cell in memory; on huge pages those tables cost far fewer
/// page faults (a fifth of the run time on large workbooks). glibc's allocator asks for them
/// only when told so at start-up, so the program starts itself once more with that setting,
/// unless allocator settings were chosen by the user. Call it first thing in main; it returns
/// only when the program goes on as it is.
void StartWithHugePages(char** argv);
