/* Linked into every program of a sanitizer build: shared libraries are
   never unloaded. The graphics stack unloads its driver when the display
   closes; LeakSanitizer then no longer sees the driver's data, which still
   points to its own allocations, and cannot name the driver in a report,
   so those allocations show as leaks that no suppression can match. */
int dlclose(void *handle) {
    (void)handle;
    return 0;
}
