import "../api/global.css";
import { mountRecordingPill } from "./boot";

mountRecordingPill();
