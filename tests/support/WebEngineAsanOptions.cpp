// Linked into the test programs that start the web engine, in sanitizer builds
// only. The engine's own code frees one of its objects through a base of the
// wrong size when a page goes away, which AddressSanitizer reports as a
// new/delete type mismatch; that check is off in these programs alone, every
// other check stays on, and ASAN_OPTIONS still takes precedence.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
