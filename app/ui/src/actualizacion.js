// Application updates as the interface offers them: the shell looks for a signed offer; a
// version the user put off with "Más tarde" stays closed until a newer one comes.
import { invoke } from "./puente.js";

export function mostrar_oferta(oferta, cerrada) {
  return Boolean(oferta?.version) && oferta.version !== cerrada;
}

// The offer, or null when there is none or the shell cannot look.
export async function buscar_actualizacion(pedir = invoke) {
  try {
    return (await pedir("actualizacion_buscar")) || null;
  } catch {
    return null;
  }
}

// Installs and restarts; rejects with the shell's text, leaving the running version as it is.
export async function instalar_y_reiniciar(pedir = invoke) {
  await pedir("actualizacion_instalar");
  await pedir("plugin:process|restart");
}

// A check the user asked for: "nueva" with the offer, "al_dia" when there is none, "fallo" when
// the shell could not look.
export async function comprobar_actualizacion(pedir = invoke) {
  try {
    const oferta = (await pedir("actualizacion_buscar")) || null;
    return { respuesta: oferta?.version ? "nueva" : "al_dia", oferta };
  } catch {
    return { respuesta: "fallo", oferta: null };
  }
}
