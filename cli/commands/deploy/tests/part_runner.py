"""One part of a test program: ctest runs one entry per part, and each entry runs only the
tests of its own part. A part word that names no part, or a part without tests, fails the
run instead of passing it without a test."""
import sys
import unittest


def methods(test_class, prefix):
    """The names ("Class.method") of the class's test methods that begin with prefix."""
    return ['%s.%s' % (test_class.__name__, name) for name in sorted(dir(test_class))
            if name.startswith(prefix) and callable(getattr(test_class, name))]


def run(module, parts, part):
    """Runs the tests parts[part] names (each "Class.method") from module; exits with the
    outcome."""
    if part not in parts:
        sys.exit('unknown part %r: one of %s' % (part, ', '.join(sorted(parts))))
    names = parts[part]
    if not names:
        sys.exit('part %r holds no test' % part)
    suite = unittest.defaultTestLoader.loadTestsFromNames(names, module)
    outcome = unittest.TextTestRunner().run(suite)
    sys.exit(0 if outcome.wasSuccessful() and outcome.testsRun == len(names) else 1)
