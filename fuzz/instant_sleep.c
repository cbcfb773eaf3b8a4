/*
 * instant_sleep.c - sleep and usleep that return at once, for the fuzzed
 * programs: their count-downs and polling pauses are waits for an operator,
 * which the fuzzer has no use for.  Defined in the harness executable, they
 * come before the C library's in the loader's order.
 */
unsigned int sleep(unsigned int seconds)
{
    (void)seconds;
    return 0;
}

int usleep(unsigned int microseconds)
{
    (void)microseconds;
    return 0;
}
