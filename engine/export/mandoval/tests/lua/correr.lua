-- Runs the menu script `arg[1]` against the fake Resolve described by the Lua file `arg[2]`
-- (it returns { descripcion, clics, borrar_prefs }) and prints the state left as JSON. The script
-- runs with only Lua's base functions and string, table and math: no io, os or loading.
local dir = string.match(arg[0], "^(.*)/[^/]*$") or "."
local F = dofile(dir .. "/resolve_falso.lua")
local d = dofile(arg[2])
local e = F.nuevo(d.descripcion)
for i = 1, d.clics or 1 do
  if i > 1 and d.borrar_prefs then e.prefs = {} end
  local chunk = assert(loadfile(arg[1]))
  local env = { pcall = pcall, type = type, tostring = tostring, tonumber = tonumber, ipairs = ipairs, pairs = pairs,
                select = select, error = error, next = next, string = string, table = table, math = math }
  for k, v in pairs(F.globales(e)) do env[k] = v end
  env._G = env
  setfenv(chunk, env)
  chunk()
end
io.write(F.json(F.estado(e)))
