"""One part of a test program: ctest runs one entry per part, and each entry runs only the
tests of its own part. A part word that names no part, a part without tests, a test method
of the parts' classes that no part holds, and a test that passes without asserting
anything fail the run instead of passing it."""
import functools
import inspect
import sys
import unittest


def methods(test_class, prefix):
    """The names ("Class.method") of the class's test methods that begin with prefix."""
    return ['%s.%s' % (test_class.__name__, name) for name in sorted(dir(test_class))
            if name.startswith(prefix) and callable(getattr(test_class, name))]


class AssertionCount:
    """Counts the assertions the running test makes: every assert and fail method of
    unittest.TestCase, in this process, adds one when called."""

    def __init__(self):
        self.made = 0
        for name, original in inspect.getmembers(unittest.TestCase, inspect.isfunction):
            if name.startswith(('assert', 'fail')):
                setattr(unittest.TestCase, name, self._counted(original))

    def _counted(self, original):
        def counted(test, *args, **keywords):
            self.made += 1
            return original(test, *args, **keywords)
        return counted


class AssertingResult(unittest.TextTestResult):
    """A test that passed without a single assertion is a failure."""

    def __init__(self, count, *args, **keywords):
        super().__init__(*args, **keywords)
        self.count = count

    def startTest(self, test):
        self.count.made = 0
        super().startTest(test)

    def addSuccess(self, test):
        if self.count.made == 0:
            self.addFailure(test, (AssertionError, AssertionError(
                'the test passed without asserting anything'), None))
            return
        super().addSuccess(test)


def unheld(module, parts):
    """The test methods ("Class.method") of the classes the parts name that no part holds."""
    held = {name for names in parts.values() for name in names}
    classes = {name.split('.', 1)[0] for name in held}
    loader = unittest.defaultTestLoader
    return sorted('%s.%s' % (cls, method) for cls in classes
                  for method in loader.getTestCaseNames(getattr(module, cls))
                  if '%s.%s' % (cls, method) not in held)


def run(module, parts, part):
    """Runs the tests parts[part] names (each "Class.method") from module; exits with the
    outcome."""
    if part not in parts:
        sys.exit('unknown part %r: one of %s' % (part, ', '.join(sorted(parts))))
    names = parts[part]
    if not names:
        sys.exit('part %r holds no test' % part)
    left_out = unheld(module, parts)
    if left_out:
        sys.exit('tests of no part: %s' % ', '.join(left_out))
    result = functools.partial(AssertingResult, AssertionCount())
    suite = unittest.defaultTestLoader.loadTestsFromNames(names, module)
    outcome = unittest.TextTestRunner(resultclass=result).run(suite)
    sys.exit(0 if outcome.wasSuccessful() and outcome.testsRun == len(names) else 1)
