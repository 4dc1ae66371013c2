"""What the black-box tests of the shell are built from, one module per
concern; a test imports each thing from the module that holds it:

  sandbox    the run's own folder inside tests/e2e/sandbox, small build products
  waiting    waiting on an event with a bound, and checking a state holds
  hosts      the test hosts on 127.0.0.1:443 and the pages they answer
  displays   an X server, or a headless Wayland compositor
  shell      the shell process under test, its environment, its launcher's record
  users      a second user of the machine
  processes  process trees: the shell's web processes, programs by path
  x11        the shell's windows as X shows them, by role
  checks     stories several test files tell the same way

Everything runs inside tests/e2e/sandbox; nothing leaves loopback."""
