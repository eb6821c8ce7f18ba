import * as commands from "./commands";
import * as events from "./events";
import { windowLabel } from "../window/invoke";

// What a window's store is given: the page functions of the commands with the window's own label, and the
// event listeners. Stores name the part they use, so tests hand them fakes of just that part.
export const pageCommands = { ...commands, windowLabel };
export type PageCommands = typeof pageCommands;

export const pageEvents = events;
export type PageEvents = typeof pageEvents;
