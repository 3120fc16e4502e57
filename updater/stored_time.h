// Times the updater keeps in the store: decimal seconds since 1970 (UTC), written as decimal text
// and read back as "%lld" reads them.
#pragma once

// The current time in whole seconds since 1970.
long long currentSeconds();

// The number `text` starts with, as sscanf's "%lld" takes it (a number beyond the range is the
// nearest end of it); 0 for a null text or one that does not start with a number.
long long parseStoredSeconds(const char* text);

// a + b, or the end of the range it would pass.
long long saturatingAdd(long long a, long long b);
