// Telling the user: a sound always; away (the `avisar` preference on and the window without
// focus) the window asks for attention and a body becomes a system notification.

// What to do for {cuerpo, cuenta} when `avisar` is on or off and the window has focus or not:
// {atencion: "critica" | "informativa" | null, notificar}.
export function decidir_aviso({ cuerpo = null, cuenta = 0 }, { avisar, enfocada }) {
  const fuera = Boolean(avisar) && !enfocada;
  const atencion = fuera && cuenta > 0 ? "critica" : fuera && cuerpo ? "informativa" : null;
  return { atencion, notificar: fuera && Boolean(cuerpo) };
}

// `invoke` reaches the shell, `sonar` plays, `enfocada` says whether the window has focus, `prefs`
// reads the preferences. Every failure is swallowed.
export async function notify_user({ cuerpo = null, sonido, tipo, cuenta = 0, titulo = "Quelmora" }, { invoke, sonar, enfocada, prefs }) {
  const p = prefs();
  try {
    if (sonido) sonar(sonido, p.volAvisos ?? 0.8);
  } catch {
    // no sound
  }
  const d = decidir_aviso({ cuerpo, cuenta }, { avisar: p.avisar, enfocada: enfocada() });
  try {
    if (d.atencion) await invoke("plugin:window|request_user_attention", { value: d.atencion === "critica" ? "Critical" : "Informational" });
  } catch {
    // the window could not ask
  }
  if (!d.notificar) return d;
  try {
    let permitido = await invoke("plugin:notification|is_permission_granted");
    if (!permitido) permitido = (await invoke("plugin:notification|request_permission")) === "granted";
    if (permitido) await invoke("plugin:notification|notify", { title: titulo, body: cuerpo, tipo });
  } catch {
    // the notification is lost
  }
  return d;
}
