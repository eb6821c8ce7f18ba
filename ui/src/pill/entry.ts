import "../api/global.css";
import { mountPill } from "./boot";

mountPill();
