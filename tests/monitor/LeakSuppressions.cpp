// The sanitizer's start-up options for this test program: the suppressions of lsan.supp. Without a
// sanitizer nothing calls it.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options()
{
    return "suppressions=" ZEMRA_MONITOR_LSAN_SUPPRESSIONS;
}
