// A shared library of ours that only carries version information.
extern "C" int version_probe_marker()
{
    return 1;
}
