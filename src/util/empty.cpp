// Keeps the pure library non-empty while a build has no pure sources.
