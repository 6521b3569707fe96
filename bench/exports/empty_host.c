/* The empty program the load benchmark compares with: it loads nothing but
 * what every program gets. */
int main(void) { return 0; }
