function cuZEMRA3Dm_load
%CUZEMRA3DM_LOAD Loads the MATLAB binding cuZEMRA3Dm through its prototype file: no C compiler needed.
%   addpath('C:\zemra3d\bin'); cuZEMRA3Dm_load;
%   calllib('cuZEMRA3Dm', 'cuZEMRA3Dm_Initialize', false);
%   This file's folder holds the binding, the solver library it imports (cuZEMRA3D), the reader,
%   the compiler's run-time libraries, the prototype file cuZEMRA3Dm_proto.m and its thunk library.
%   On Linux the library name is 'libcuZEMRA3Dm'.
if libisloaded('cuZEMRA3Dm') || libisloaded('libcuZEMRA3Dm')
    return
end
here = fileparts(mfilename('fullpath'));
if ispc
    % Windows looks for the binding's imports (cuZEMRA3D.dll, cuZEMRA3DReader.dll and the run-time
    % DLLs) in MATLAB's own folder, the system folders and on PATH, not beside the binding: this
    % folder goes first on the PATH of the MATLAB process.
    setenv('PATH', [here pathsep getenv('PATH')]);
    binding = fullfile(here, 'cuZEMRA3Dm.dll');
else
    binding = fullfile(here, 'libcuZEMRA3Dm.so');
end
loadlibrary(binding, @cuZEMRA3Dm_proto);
end
