import "../api/global.css";
import { mountPopup } from "./boot";

mountPopup();
