// The peer of the hand-off benchmark: a program that does nothing but is
// linked like the shell, so it pays for loading GTK and WebKit.
int main() {
  return 0;
}
