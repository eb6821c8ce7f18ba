// The shared page module: the program's commands, their failures, events, platform facts, menus and the
// document guard.
export * from "./clipboard";
export * from "./commands";
export * from "./errors";
export * from "./events";
export * from "./guard";
export * from "./menus";
export * from "./pickers";
export * from "./platform";
export { Subscriptions } from "./subscriptions";
export { assetAddress, windowLabel } from "../window/invoke";
