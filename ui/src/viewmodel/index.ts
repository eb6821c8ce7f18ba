// How the pages show the core's records and the main window's state. Every function depends only on its
// arguments (the short folder date also reads the local year) and never throws.
export * from "./detail";
export * from "./format";
export * from "./labels";
export * from "./meter";
