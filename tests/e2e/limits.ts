// The one wait limit of the browser tests, shared by the harness and the runner's configuration.
//
// It is set for the slowest machine the suite runs on: two cores, with other work running. A wait
// that reaches it says the page never got there; how quickly it gets there is make bench's business.
export const waitMs = 45_000;

/** A case holds several waits; its own limit leaves room for a few of them to run long. */
export const caseMs = 4 * waitMs;
